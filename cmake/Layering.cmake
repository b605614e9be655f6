# What the project's own libraries may link, in two checks.
#
# Upward links: every library and program belongs to the layer of its folder, and links only its own
# layer and the layers below it (arrows point down): src/modbus, then src/serial, then src/session and
# src/net, then tools/common, then the front ends src/app, tools/cli, tools/gateway and tools/sensor-sim,
# none of which links another front end.
#
# Window parts: what the libraries below the window may link. The protocol library and the simulated sensor's pure
# part are standard C++ only; the session and the simulated sensor are Qt Core and Qt Serial Port at most;
# the network lines add Qt Network, and so do those that open them: the window's serial component (a COMn
# may name a network line), the command-line tool and the gateway (its Modbus TCP server among its parts).
# Only the window (src/app) links Qt Widgets.

# Every library that target links, directly or through another one, into the variable out.
function(t7k5_link_closure target out)
    set(seen "")
    set(todo ${target})
    while(todo)
        list(POP_FRONT todo current)
        if(current IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${current})
        if(NOT TARGET ${current})
            continue()
        endif()
        get_target_property(type ${current} TYPE)
        set(links "")
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(direct ${current} LINK_LIBRARIES)
            if(direct)
                list(APPEND links ${direct})
            endif()
        endif()
        get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
        if(interface)
            list(APPEND links ${interface})
        endif()
        foreach(link IN LISTS links)
            # $<LINK_ONLY:Qt6::Gui> and the like: the library named inside.
            string(REGEX REPLACE "^\\$<[A-Z_]+:(.*)>$" "\\1" link "${link}")
            if(link AND NOT link MATCHES "^\\$<")
                list(APPEND todo ${link})
            endif()
        endforeach()
    endwhile()
    list(REMOVE_ITEM seen ${target})
    set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Fails the configure step when target links one of the forbidden libraries.
function(t7k5_forbid_links target)
    if(NOT TARGET ${target})
        return()
    endif()
    t7k5_link_closure(${target} closure)
    foreach(forbidden IN LISTS ARGN)
        if(forbidden IN_LIST closure)
            message(FATAL_ERROR "${target} links ${forbidden}, which only the window may link")
        endif()
    endforeach()
endfunction()

# The layer of a folder inside the source tree (relative path), and its front end's name at the top
# layer ("" below it); -1 for a folder outside the layers (tests, benchmarks, fuzz targets).
function(t7k5_layer_of folder layer_out top_out)
    set(layers "src/modbus" 0 "src/serial" 1 "src/session" 2 "src/net" 2 "tools/common" 3
               "src/app" 4 "tools/cli" 4 "tools/gateway" 4 "tools/sensor-sim" 4)
    set(${layer_out} -1 PARENT_SCOPE)
    set(${top_out} "" PARENT_SCOPE)
    while(layers)
        list(POP_FRONT layers prefix rank)
        if(folder STREQUAL prefix OR folder MATCHES "^${prefix}/")
            set(${layer_out} ${rank} PARENT_SCOPE)
            if(rank EQUAL 4)
                set(${top_out} ${prefix} PARENT_SCOPE)
            endif()
            return()
        endif()
    endwhile()
endfunction()

# Every target defined in folder and the folders below it, into the variable out.
function(t7k5_targets_below folder out)
    get_directory_property(targets DIRECTORY ${folder} BUILDSYSTEM_TARGETS)
    get_directory_property(subfolders DIRECTORY ${folder} SUBDIRECTORIES)
    foreach(sub IN LISTS subfolders)
        t7k5_targets_below(${sub} below)
        list(APPEND targets ${below})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The layer and front end of a target, by the folder that defines it.
function(t7k5_target_layer target layer_out top_out)
    get_target_property(folder ${target} SOURCE_DIR)
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${folder})
    t7k5_layer_of("${relative}" layer top)
    set(${layer_out} ${layer} PARENT_SCOPE)
    set(${top_out} "${top}" PARENT_SCOPE)
endfunction()

# Fails the configure step when a target of the layers links one of a higher layer, or another front end.
function(t7k5_forbid_upward_links)
    t7k5_targets_below(${CMAKE_SOURCE_DIR} targets)
    foreach(target IN LISTS targets)
        t7k5_target_layer(${target} layer top)
        if(layer LESS 0)
            continue()
        endif()
        t7k5_link_closure(${target} closure)
        foreach(linked IN LISTS closure)
            if(NOT TARGET ${linked})
                continue()
            endif()
            get_target_property(imported ${linked} IMPORTED)
            if(imported)
                continue()
            endif()
            t7k5_target_layer(${linked} linked_layer linked_top)
            if(linked_layer GREATER layer)
                message(FATAL_ERROR "${target} links ${linked}, which is above it: links point down only")
            endif()
            if(layer EQUAL 4 AND linked_layer EQUAL 4 AND NOT top STREQUAL linked_top)
                message(FATAL_ERROR "${target} links ${linked}: one front end never links another")
            endif()
        endforeach()
    endforeach()
endfunction()

function(t7k5_check_layering)
    t7k5_forbid_upward_links()
    set(qt_window_parts Qt6::Widgets Qt6::Gui)
    foreach(pure t7k5_modbus t7k5_sim)
        t7k5_forbid_links(${pure} Qt6::Core ${qt_window_parts})
    endforeach()
    foreach(core t7k5_serial t7k5_serial_control t7k5_session t7k5_box_numbers t7k5_reply_boxes t7k5-sim
            t7k5-cli t7k5_net t7k5_gateway_modbus_tcp t7k5_gateway_modbus_tcp_settings
            t7k5_gateway_config t7k5_gateway t7k5-gateway)
        t7k5_forbid_links(${core} ${qt_window_parts})
    endforeach()
endfunction()
