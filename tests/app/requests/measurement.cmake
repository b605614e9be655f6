# Number reading and the two roundings: pure, no port.
t7k5_add_qtest(NAME tst_number_reading SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_number_reading.cpp
    LIBS t7k5_box_numbers)
# The MODBUS input check, the guarded and the direct request, over a real pseudo-terminal.
t7k5_add_qtest(NAME tst_request_pipeline SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_request_pipeline.cpp
    LIBS t7k5_requests t7k5_test_support)
# The polling loop: start, tick, stop, counters and the CommOpened latch, over a real pseudo-terminal.
t7k5_add_qtest(NAME tst_measurement_loop SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_measurement_loop.cpp
    LIBS t7k5_requests t7k5_test_support)
