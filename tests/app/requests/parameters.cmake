# Parameter reads, the parameter write and the device address requests, over a real pseudo-terminal.
t7k5_add_qtest(NAME tst_parameter_reads SOURCES tst_parameter_reads.cpp ParameterTestSupport.h
               LIBS t7k5_requests t7k5_test_support)
t7k5_add_qtest(NAME tst_parameter_write SOURCES tst_parameter_write.cpp ParameterTestSupport.h
               LIBS t7k5_requests t7k5_test_support)
t7k5_add_qtest(NAME tst_device_address SOURCES tst_device_address.cpp ParameterTestSupport.h
               LIBS t7k5_requests t7k5_test_support)
