/*
 * Sends a page call's outcome as a JSON array of callback id and value, at most one per resolver:
 * resolving, rejecting and the destructor's fallback all go through respond, which lets go of the
 * target once it has sent.
 */
#include "shell/invoke.h"

namespace tovix::shell {

// The text must already be JSON, as it is pasted in unquoted: 7 and "true" give [7,true].
std::string reply_message(std::uint32_t callback_id, const std::string& json_text) {
    return "[" + std::to_string(callback_id) + "," + json_text + "]";
}

InvokeResolver& InvokeResolver::operator=(InvokeResolver&& other) noexcept {
    if (this != &other) {
        // The call held so far is answered before its target is overwritten; otherwise its page
        // would wait forever.
        reject_unanswered();
        m_window = std::move(other.m_window);
        m_target = std::move(other.m_target);
        m_callback = other.m_callback;
        m_error = other.m_error;
    }
    return *this;
}

InvokeResolver::~InvokeResolver() {
    // A destructor must not throw; without memory for the answer, the call goes unanswered.
    try {
        reject_unanswered();
    } catch (...) {
    }
}

void InvokeResolver::reject_unanswered() {
    if (m_target) respond(m_error, json::quote(k_no_reply));
}

void InvokeResolver::resolve(const json::Value& value) && { respond(m_callback, json::write(value)); }

void InvokeResolver::reject(std::string_view text) && { respond(m_error, json::quote(text)); }

void InvokeResolver::respond(std::uint32_t id, const std::string& json_text) {
    if (!m_target) return;
    m_target->send(reply_message(id, json_text));
    m_target.reset();
    m_window.reset();
}

}  // namespace tovix::shell
