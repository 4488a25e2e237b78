#include "shell/page_channel.h"

#include <cstdio>

#include "shell/runtime.h"

namespace tovix::shell {
namespace {

// Calls larger than this, or with byte arrays to wait for, are read off the main thread.
constexpr std::size_t k_inline_parse_limit = 256 * 1024;

void log_dropped(const std::string& why) { std::fprintf(stderr, "tovix: a page call was dropped: %s\n", why.c_str()); }

}  // namespace

void PageChannel::receive(std::shared_ptr<PageWindow> window, PageSender sender, CallText text,
                          std::shared_ptr<ReplyTarget> reply) {
    // Files come in parts of 512 KiB ahead of their call, each decoded as it comes.
    if (m_byte_parts.take_part(sender.url, text.text)) return;
    ByteArrays arrays = m_byte_parts.claim(sender.url, text.text);
    if (text.text.size() <= k_inline_parse_limit && arrays.arrays.empty()) {
        auto call = read_page_call(std::move(sender), text.text, std::move(arrays));
        if (!call) {
            log_dropped(call.error());
            return;
        }
        route(window, std::move(call).value(), std::move(reply));
        return;
    }
    // Read on a worker, which waits for the arrays' last parts to be decoded, and routed back on
    // the main thread.
    auto gathered = std::make_shared<ByteArrays>(std::move(arrays));
    auto started = spawn([this, window, sender = std::move(sender), text, gathered, reply]() mutable {
        auto call = read_page_call(std::move(sender), text.text, std::move(*gathered));
        if (!call) {
            log_dropped(call.error());
            return;
        }
        auto shared = std::make_shared<PageCall>(std::move(call).value());
        const bool posted = m_host.post_to_main([this, window, shared, reply] {
            if (window->is_open()) route(window, std::move(*shared), reply);
        });
        if (!posted) log_dropped("the event loop has ended");
    });
    if (!started) log_dropped(started.error());
}

void PageChannel::route(const std::shared_ptr<PageWindow>& window, PageCall call, std::shared_ptr<ReplyTarget> reply) {
    const RouteDecision decision = route_page_call(m_config, window->label(), call);
    InvokeResolver resolver(window, std::move(reply), call.callback, call.error);
    switch (decision.route) {
        case Route::Refused:
        case Route::NotAllowed:
            std::move(resolver).reject(decision.refusal);
            return;
        case Route::Plugin:
            std::move(resolver).reject("plug-in command " + call.command + " not found");
            return;
        case Route::PageApi:
            run_page_api(m_host, *window, *call.module, call.command, call.payload, std::move(resolver));
            return;
        case Route::Command:
            m_commands(InvokeMessage{window, std::move(call.command), std::move(call.payload)}, std::move(resolver));
            return;
    }
}

}  // namespace tovix::shell
