// Fuzz target: the reader of typed whole numbers agrees with itself and with the decimal form
// of what it reads.
#include "vornel/Error.h"
#include "vornel/IntText.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto value = vornel::tryReadInt(text);
    try {
        if (vornel::readInt(text) != value)
            std::abort();
    } catch (const vornel::Error& error) {
        if (value || error.kind() != vornel::ErrorKind::NotAnInteger)
            std::abort();
    }
    if (value && vornel::tryReadInt(std::to_string(*value)) != value)
        std::abort();
    return 0;
}
