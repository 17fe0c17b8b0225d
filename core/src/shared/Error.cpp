// Shared by every step: what went wrong, as a kind and its data.

#include "vornel/Error.h"

namespace vornel {

// An error is built in steps: the constructor sets kind, file and cause, then each chained call
// fills in more fields and returns the same object.
Error::Error(ErrorKind kind, std::string file, Cause cause)
    : kind_(kind), file_(std::move(file)), cause_(cause)
{
}

// Replaces the cause the constructor was given.
Error& Error::withSystemError(int error) noexcept
{
    cause_ = Cause::System;
    systemError_ = error;
    return *this;
}

Error& Error::withDetail(std::string detail)
{
    detail_ = std::move(detail);
    return *this;
}

Error& Error::withSize(std::int64_t width, std::int64_t height) noexcept
{
    width_ = width;
    height_ = height;
    return *this;
}

Error& Error::withNumbers(std::int64_t number, std::int64_t expected) noexcept
{
    number_ = number;
    expected_ = expected;
    return *this;
}

Error& Error::inSpread(std::string outputName)
{
    spread_ = std::move(outputName);
    return *this;
}

const char* Error::what() const noexcept
{
    return "vornel::Error";
}

Error systemError(ErrorKind kind, std::string file, int error)
{
    // The chain ends in an lvalue reference, so the result is copied out before the temporary
    // dies.
    return Error(kind, std::move(file)).withSystemError(error);
}

} // namespace vornel
