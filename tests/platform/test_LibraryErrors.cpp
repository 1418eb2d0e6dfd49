#include "TestSupport.h"

#include <cstdint>
#include <memory>
#include <typeinfo>

namespace {

const wchar_t* volatile NoText = nullptr;

struct RaisedError {
    const std::type_info* type = nullptr;
    std::string what;
};

template <class F> RaisedError Raise(F action) {
    try {
        action();
    } catch (const std::exception& e) {
        return {&typeid(e), e.what()};
    } catch (...) {
    }
    return {}; // nothing, or not a std::exception
}

} // namespace

// The runtime's errors with a text say what its own classes say, as a std::exception.
TEST(LibraryErrors, TheRuntimesErrorsKeepTheirTexts) {
    const struct Case {
        void (*action)();
        const char* what;
    } cases[] = {
        {[] { (void)String(L"abc").substr(5); },
         "basic_string::substr: __pos (which is 5) > this->size() (which is 3)"},
        {[] { (void)String(L"abc").at(3); },
         "basic_string::at: __n (which is 3) >= this->size() (which is 3)"},
        {[] { (void)std::vector<int>(2).at(7); },
         "vector::_M_range_check: __n (which is 7) >= this->size() (which is 2)"},
        {[] {
             String text;
             text.reserve(text.max_size() + 1);
         },
         "basic_string::_M_create"},
        {[] { std::vector<int>().reserve(std::vector<int>().max_size() + 1); }, "vector::reserve"},
        {[] { (void)String(NoText); }, "basic_string: construction from null is not valid"},
    };
    for (const Case& c : cases) {
        const RaisedError raised = Raise(c.action);
        ASSERT_NE(raised.type, nullptr) << c.what;
        EXPECT_EQ(raised.what, c.what);
    }
}

// Running out of memory stays std::bad_alloc, whatever the container asked for.
TEST(LibraryErrors, AllocationFailuresKeepTheirTypes) {
    const struct Case {
        void (*action)();
        const std::type_info& type;
        const char* what;
    } cases[] = {
        {[] { (void)std::allocator<int>().allocate(PTRDIFF_MAX / sizeof(int) + 1); },
         typeid(std::bad_alloc), "std::bad_alloc"},
        {[] { (void)std::allocator<int>().allocate(SIZE_MAX / sizeof(int) + 1); },
         typeid(std::bad_array_new_length), "std::bad_array_new_length"},
    };
    for (const Case& c : cases) {
        const RaisedError raised = Raise(c.action);
        ASSERT_NE(raised.type, nullptr) << c.what;
        EXPECT_EQ(*raised.type, c.type) << c.what;
        EXPECT_EQ(raised.what, c.what);
    }
}

TEST(LibraryErrors, TheErrorBoxShowsTheRuntimesText) {
    MessageBoxRecorder boxes;
    try {
        (void)String(L"abc").substr(4);
    } catch (...) {
        Application->HandleException();
    }
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text,
              L"basic_string::substr: __pos (which is 4) > this->size() (which is 3)");
}
