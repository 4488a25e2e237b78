#include "shell/invoke.h"

namespace tovix::shell {

std::string reply_script(std::uint32_t callback_id, const std::string& json_text) {
    const std::string id = std::to_string(callback_id);
    // The page interface keeps its callbacks out of the page's reach; settle() reports whether the
    // id was still registered. The closing `void 0` keeps the evaluation's value plain.
    return "(function(){var c=window.__TOVIX_CHANNEL__;if(!(c&&c.settle(" + id + "," + json_text +
           "))){console.warn(\"[tovix] callback id " + id +
           " not found in window: the page was reloaded or left while the command ran\");}})();void 0;";
}

void InvokeResolver::resolve(const json::Value& value) && {
    respond(m_callback, json::write(value));
}

void InvokeResolver::reject(std::string_view text) && {
    respond(m_error, json::quote(text));
}

void InvokeResolver::respond(std::uint32_t id, const std::string& json_text) {
    if (!m_window) return;
    // A reply that cannot be handed over (the event loop has ended) is dropped.
    (void)m_window->eval(reply_script(id, json_text));
    m_window.reset();
}

}  // namespace tovix::shell
