/*
 * Builds an error from a text and checks text and equality.
 */
#include "velto-lib/error/error.hpp"

#include <gtest/gtest.h>

TEST(Error, CarriesItsText) {
    velto_lib::Error e("missing field `id`");
    EXPECT_EQ(e.what(), "missing field `id`");
    EXPECT_EQ(e, velto_lib::Error("missing field `id`"));
}
