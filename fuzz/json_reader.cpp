// The JSON reader, on any text: an accepted document is written and read back to the same value,
// and the written text is a fixed point; a rejected one gets an error inside the text.
#include "check.h"
#include "json/value.h"

using namespace tovix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::text_of(data, size);
    auto value = json::parse(text);
    if (!value) {
        fuzz::require_error_in_text(value.error(), text);
        return 0;
    }
    const std::string written = json::write(*value);
    auto again = json::parse(written);
    fuzz::require(again.ok(), "the written document reads",
                  again ? "" : again.error().debug() + "\n" + written);
    fuzz::require(*again == *value, "the written document reads back to the same value", written);
    fuzz::require(json::write(*again) == written, "writing is a fixed point", written);
    return 0;
}
