/*
 * Checks that the graphics exceptions form one family under EGraphicsException, which is itself
 * caught as std::logic_error and std::exception, and that the message survives each route. A table
 * of throwing functions drives the first test; the others throw or copy directly.
 */
#include "image/GraphicsExceptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

struct Thrower {
    const char* name;
    // Throws a new exception on each call, so one entry can be raised once for each base.
    std::function<void()> raise;
};

const Thrower throwers[] = {
    {"EGraphicsAbort", [] { throw EGraphicsAbort("Abort"); }},
    {"EBmpFileReadError", [] { throw EBmpFileReadError("Error reading BMP input file"); }},
    {"EBmpNotABmpFile", [] { throw EBmpNotABmpFile("Not a Windows Bitmap stream"); }},
    {"EBmpCorruptFile", [] { throw EBmpCorruptFile("Corrupt Windows Bitmap stream"); }},
    {"EBmpNotSupported", [] { throw EBmpNotSupported("Unsupported Bitmap Format"); }},
    {"EInvalidBitCount", [] { throw EInvalidBitCount("Invalid bit count"); }},
    {"ESubscriptOutOfRange", [] { throw ESubscriptOutOfRange("Subscript out of range"); }},
    {"EPngError", [] { throw EPngError("Invalid CRC"); }},
};

}  // namespace

// Each try has a single handler, so a class that lost that base would escape the test body and
// fail it. The check for an empty text matters because three strings left unset would also compare
// equal.
TEST(GraphicsExceptions, EveryClassIsCaughtAsEachBaseWithItsMessage) {
    for (const Thrower& thrower : throwers) {
        SCOPED_TRACE(thrower.name);
        std::string viaFamily;
        std::string viaLogicError;
        std::string viaException;
        try { thrower.raise(); } catch (const EGraphicsException& e) { viaFamily = e.what(); }
        try { thrower.raise(); } catch (const std::logic_error& e) { viaLogicError = e.what(); }
        try { thrower.raise(); } catch (const std::exception& e) { viaException = e.what(); }
        EXPECT_FALSE(viaFamily.empty());
        EXPECT_EQ(viaFamily, viaLogicError);
        EXPECT_EQ(viaFamily, viaException);
    }
}

TEST(GraphicsExceptions, SiblingsDoNotCatchEachOther) {
    bool caughtAsSibling = false;
    bool caughtAsItself = false;
    try {
        // The inner handler is tried first, so the outer one is reached only if the sibling type
        // does not match.
        try {
            throw EBmpCorruptFile("Corrupt Windows Bitmap stream");
        } catch (const EBmpNotSupported&) {
            caughtAsSibling = true;
        }
    } catch (const EBmpCorruptFile& e) {
        caughtAsItself = true;
        EXPECT_STREQ(e.what(), "Corrupt Windows Bitmap stream");
    }
    EXPECT_FALSE(caughtAsSibling);
    EXPECT_TRUE(caughtAsItself);
}

TEST(GraphicsExceptions, CopyKeepsTheMessage) {
    const EPngError original("Missing IHDR block");
    // Throwing or catching by value may copy an exception, so the copy has to carry the text too.
    const EPngError copy(original);
    EXPECT_STREQ(copy.what(), "Missing IHDR block");
}
