// A host that defines TRUE and FALSE as glib does, before the library's
// headers, still compiles against them and means the same values.
#define FALSE (0)
#define TRUE (!FALSE)
#include <mevoaudec/mevoaudec.h>

#include <gtest/gtest.h>

namespace {

static_assert(TRUE == 1 && FALSE == 0);

TEST(HostMacros, GlibsTruthValuesAreTheLibrarys)
{
    const BOOL yes = TRUE;
    const BOOL no = FALSE;
    EXPECT_EQ(yes, 1);
    EXPECT_EQ(no, 0);
}

}  // namespace
