/* A sample command plug-in: `exec_dll "command_sample.dll/20"` leaves 21 and "got 20" for `getret`. */
#include <velmor/plugin.h>

#include <stdio.h>
#include <stdlib.h>

int32_t VlmrPlugInMain(VlmrInstance* instance, VlmrWindow* window, const char* parameter,
                       int32_t* return_value, char* result_string) {
    (void)instance;
    (void)window;
    *return_value = (int32_t)strtol(parameter, NULL, 10) + 1;
    /* The string result holds 256 bytes with its terminator. */
    snprintf(result_string, 256, "got %s", parameter);
    return 0; /* 1 would repaint the window */
}
