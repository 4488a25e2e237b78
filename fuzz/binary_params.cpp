// The save-bytes command's argument reader, on any payload the page's JSON can make: the reader
// that copies and the one that takes the payload over agree; an accepted record written back in
// either form, its bytes as numbers, reads to the same record; an error names the argument and the
// command.
#include "app/invoke/params.h"
#include "check.h"

using namespace tovix;

namespace {

json::Value numbers(const std::vector<std::uint8_t>& bytes) {
    json::Value::Items items;
    for (auto b : bytes) items.emplace_back(static_cast<std::uint64_t>(b));
    return json::Value(std::move(items));
}

void require_same(const Result<app::invoke::BinaryDownloadParams>& read, const app::invoke::BinaryDownloadParams& expected,
                  const char* property) {
    fuzz::require(read.ok(), property, read ? "" : read.error());
    fuzz::require(read->filename == expected.filename && read->binary == expected.binary, property);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto payload = json::parse(fuzz::text_of(data, size));
    if (!payload) return 0;
    auto params = app::invoke::read_binary_download_params_arg("download_file_by_binary", "params", *payload);
    auto taken =
        app::invoke::read_binary_download_params_arg("download_file_by_binary", "params", std::move(*payload));
    fuzz::require(params.ok() == taken.ok(), "both readers accept the same payloads");
    if (!params) {
        fuzz::require(taken.error() == params.error(), "both readers give the same error", params.error());
        fuzz::require(
            params.error().starts_with("invalid args `params` for command `download_file_by_binary`: ") &&
                params.error().size() > 62,
            "an error names the argument and the command and says what is wrong", params.error());
        return 0;
    }
    require_same(taken, *params, "both readers read the same record");
    json::Value::Members object;
    object.emplace("filename", json::Value(params->filename));
    object.emplace("binary", numbers(params->binary));
    require_same(app::invoke::read_binary_download_params_arg("download_file_by_binary", "params",
                                                      fuzz::params_payload(json::Value(std::move(object)))),
                 *params, "the record written as an object reads back the same");
    json::Value::Items array{json::Value(params->filename), numbers(params->binary)};
    require_same(app::invoke::read_binary_download_params_arg("download_file_by_binary", "params",
                                                      fuzz::params_payload(json::Value(std::move(array)))),
                 *params, "the record written as an array reads back the same");
    return 0;
}
