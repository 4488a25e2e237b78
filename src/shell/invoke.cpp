#include "shell/invoke.h"

namespace tovix::shell {

std::string reply_message(std::uint32_t callback_id, const std::string& json_text) {
    return "[" + std::to_string(callback_id) + "," + json_text + "]";
}

void InvokeResolver::resolve(const json::Value& value) && {
    respond(m_callback, json::write(value));
}

void InvokeResolver::reject(std::string_view text) && {
    respond(m_error, json::quote(text));
}

void InvokeResolver::respond(std::uint32_t id, const std::string& json_text) {
    if (!m_target) return;
    m_target->send(reply_message(id, json_text));
    m_target.reset();
    m_window.reset();
}

}  // namespace tovix::shell
