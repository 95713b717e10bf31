/*
 * Holds one test, which passes once model.h compiles and the program links.
 */
#include <gtest/gtest.h>

#include "model.h"

TEST(Smoke, Builds) { SUCCEED(); }
