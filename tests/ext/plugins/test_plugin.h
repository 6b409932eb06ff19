/* What the test plug-in records of its last effect call, read by the tests through
   velmor_test_effect_call(). */
#ifndef VELMOR_TEST_PLUGIN_H
#define VELMOR_TEST_PLUGIN_H

struct EffectCall {
    int calls;
    int rect[4];
    int duration;
    int same_bits; /* the window buffer is the display's pixels */
    char parameter[64];
    unsigned int waited; /* the engine clock's advance over the sleep */
};

#endif
