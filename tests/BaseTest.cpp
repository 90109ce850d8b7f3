// The ground floor: owning handles and the small readers.
#include "base/Helpers.h"
#include "base/Module.h"
#include "base/UniqueHandle.h"

#include <gtest/gtest.h>

using namespace brimlore;

TEST(UniqueHandles, OwnByTheFailureValueOfTheirApiAndCloseWithoutTouchingTheLastError) {
    // CreateFile fails with INVALID_HANDLE_VALUE: the file type holds nothing then.
    UniqueFile missing(::CreateFileA("Z:\\no\\such\\folder\\file.bin", GENERIC_READ, 0, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    const DWORD failure = ::GetLastError();
    EXPECT_FALSE(missing);
    EXPECT_NE(failure, static_cast<DWORD>(ERROR_SUCCESS));

    // Closing a handle in between leaves the failure for the caller to read.
    UniqueKernelHandle event(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(event);
    ::SetLastError(failure);
    event.reset();
    EXPECT_EQ(::GetLastError(), failure);
    {
        UniqueKernelHandle other(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
        ::SetLastError(ERROR_ACCESS_DENIED);
    } // destroyed here
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(ByteOrder, ReadsOneToFourBytesLowOrHighFirst) {
    const unsigned char bytes[] = {0x01, 0x02, 0x03, 0xF4, 0xFF};
    struct Case {
        size_t at;
        int size;
        std::uint32_t little, big;
    } cases[] = {
        {0, 1, 0x01, 0x01},         {0, 2, 0x0201, 0x0102},
        {1, 3, 0xF40302, 0x0203F4}, {1, 4, 0xFFF40302, 0x0203F4FF},
        {4, 1, 0xFF, 0xFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadLittleEndian(bytes + c.at, c.size), c.little) << c.at << "/" << c.size;
        EXPECT_EQ(ReadBigEndian(bytes + c.at, c.size), c.big) << c.at << "/" << c.size;
    }
}

TEST(Resources, AMissingResourceIsEmpty) {
    EXPECT_TRUE(ResourceBytes(AddinModule(), "NO-SUCH-RESOURCE").empty());
    EXPECT_TRUE(ResourceBytes(nullptr, "MSDN").empty());
}

TEST(WindowTexts, AreReadWhole) {
    const std::string longText(3000, 'x'); // far beyond any fixed buffer
    UniqueWindow window(::CreateWindowExA(0, "STATIC", longText.c_str(), 0, 0, 0, 10, 10, nullptr,
                                          nullptr, nullptr, nullptr));
    ASSERT_TRUE(window);
    EXPECT_EQ(WindowText(window.get()), longText);
    ::SetWindowTextA(window.get(), "");
    EXPECT_EQ(WindowText(window.get()), "");
}
