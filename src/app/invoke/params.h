// The argument records of the page commands, their readers, and the reply of a command.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/error.h"
#include "json/value.h"

namespace tovix::app::invoke {

struct DownloadFileParams {
    std::string url;
    std::string filename;
};

struct BinaryDownloadParams {
    std::string filename;
    std::vector<std::uint8_t> binary;
};

// What a command answers: success with a JSON value (always null here), or failure with an error
// text that the page receives as a JSON string.
using CommandReply = Result<json::Value, std::string>;

// The reply for a command's outcome: null, or the error text.
CommandReply build_command_reply(Status<> outcome);

// The records, in object form ({"url": ..., "filename": ...}, other keys passed over) or array
// form (the fields in declared order). The error is the message of the first fault found.
Result<DownloadFileParams, json::Error> read_download_file_params(const json::Value& value);
Result<BinaryDownloadParams, json::Error> read_binary_download_params(const json::Value& value);
// The same, taking the bytes out of the value instead of copying them.
Result<BinaryDownloadParams, json::Error> read_binary_download_params(json::Value&& value);

// A JSON array of integers 0 to 255.
Result<std::vector<std::uint8_t>, json::Error> read_byte_array(const json::Value& value);
Result<std::vector<std::uint8_t>, json::Error> read_byte_array(json::Value&& value);

// Read the member `key` of a command's payload; the error is the command's failure reply:
// "invalid args `params` for command `download_file`: missing field `url`".
Result<DownloadFileParams> read_download_file_params_arg(std::string_view command, std::string_view key,
                                                         const json::Value& payload);
Result<BinaryDownloadParams> read_binary_download_params_arg(std::string_view command, std::string_view key,
                                                             const json::Value& payload);
// Takes the bytes out of the payload, which is left with an empty byte list in their place.
Result<BinaryDownloadParams> read_binary_download_params_arg(std::string_view command, std::string_view key,
                                                             json::Value&& payload);

}  // namespace tovix::app::invoke
