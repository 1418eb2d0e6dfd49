// The C++ runtime's own errors: a position past the end of a string, a length too great. The
// runtime's versions throw std::logic_error and its kin, whose text is a reference-counted narrow
// string: they bring two more implementations of std::string into the executable (81.5 KiB) for
// types nothing here catches. These throw the same text as a std::exception, which is how every
// handler catches them; a handler of std::logic_error or its kin would miss them. Every function of
// the runtime's member that holds its versions is defined here, so that the member is never linked
// beside these.
#include <cstdarg>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <typeinfo>

namespace __gnu_cxx {
// The runtime's own formatter of these messages (%s, %zu and %%), which its versions use.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the runtime's name, declared to be called
int __snprintf_lite(char* buffer, std::size_t size, const char* format, std::va_list args);
} // namespace __gnu_cxx

namespace {

class LibraryError final : public std::exception {
public:
    explicit LibraryError(std::string text) : FText(std::move(text)) {}
    const char* what() const noexcept override { return FText.c_str(); }

private:
    std::string FText;
};

[[noreturn]] void Raise(const char* text) {
    throw LibraryError(text);
}

} // namespace

namespace std {

// Those without a text keep the runtime's own types, which cost nothing more.
void __throw_bad_exception() {
    throw bad_exception();
}
void __throw_bad_alloc() {
    throw bad_alloc();
}
void __throw_bad_array_new_length() {
    throw bad_array_new_length();
}
void __throw_bad_cast() {
    throw bad_cast();
}
void __throw_bad_typeid() {
    throw bad_typeid();
}
void __throw_logic_error(const char* text) {
    Raise(text);
}
void __throw_domain_error(const char* text) {
    Raise(text);
}
void __throw_invalid_argument(const char* text) {
    Raise(text);
}
void __throw_length_error(const char* text) {
    Raise(text);
}
void __throw_out_of_range(const char* text) {
    Raise(text);
}
void __throw_runtime_error(const char* text) {
    Raise(text);
}
void __throw_range_error(const char* text) {
    Raise(text);
}
void __throw_overflow_error(const char* text) {
    Raise(text);
}
void __throw_underflow_error(const char* text) {
    Raise(text);
}

void __throw_out_of_range_fmt(const char* format, ...) {
    // The room the runtime gives: the format, a short name and two numbers.
    std::string text(std::strlen(format) + 512, '\0');
    va_list args;
    va_start(args, format);
    const int length = __gnu_cxx::__snprintf_lite(text.data(), text.size(), format, args);
    va_end(args);
    text.resize(static_cast<size_t>(length));
    throw LibraryError(std::move(text));
}

} // namespace std
