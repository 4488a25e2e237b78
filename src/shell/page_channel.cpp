#include "shell/page_channel.h"

#include <cstdio>

#include "shell/main_thread.h"
#include "shell/runtime.h"

namespace tovix::shell {
namespace {

// Calls larger than this, or with byte arrays to wait for, are read off the main thread.
constexpr std::size_t k_inline_parse_limit = 256 * 1024;

void log_dropped(std::string_view why) {
    std::fprintf(stderr, "tovix: a page call was dropped: %.*s\n", static_cast<int>(why.size()), why.data());
}

}  // namespace

void reject_call_text(const std::shared_ptr<PageWindow>& window, std::string_view text,
                      std::shared_ptr<ReplyTarget> reply, std::string_view reason) {
    const auto ids = tell_call_ids(text);
    if (!ids) {
        log_dropped(std::string(reason) + " (and its ids cannot be told)");
        return;
    }
    InvokeResolver(window, std::move(reply), ids->callback, ids->error).reject(reason);
}

void PageChannel::receive(std::shared_ptr<PageWindow> window, PageSender sender, PageMessageKind kind,
                          const ReadCallText& read_text, std::shared_ptr<ReplyTarget> reply) {
    TOVIX_REQUIRE_MAIN_THREAD();
    switch (kind) {
        case PageMessageKind::DocumentGone:
            m_byte_parts.drop_document(sender.document);
            return;
        case PageMessageKind::BytePart: {
            // Judged before anything of it is read or kept: from a sender the access rule does not
            // admit, a part is nothing.
            if (refusal_of_sender(m_config, window->label(), sender)) return;
            CallText text = read_text();
            const auto part = read_byte_part(text.text);
            if (!part) {
                std::fprintf(stderr, "tovix: a part of a page call's byte array does not read\n");
                return;
            }
            m_byte_parts.add_part(sender.document, *part, std::move(text.owner));
            return;
        }
        case PageMessageKind::Call:
            receive_call(std::move(window), std::move(sender), read_text(), std::move(reply));
            return;
    }
}

void PageChannel::documents_gone() {
    TOVIX_REQUIRE_MAIN_THREAD();
    m_byte_parts.drop_all();
}

bool PageChannel::drop_idle_byte_arrays() {
    TOVIX_REQUIRE_MAIN_THREAD();
    m_byte_parts.drop_idle();
    return m_byte_parts.count() != 0;
}

void PageChannel::receive_call(std::shared_ptr<PageWindow> window, PageSender sender, CallText text,
                               std::shared_ptr<ReplyTarget> reply) {
    // A refused sender's call is answered without being read.
    if (auto refusal = refusal_of_sender(m_config, window->label(), sender)) {
        reject_call_text(window, text.text, std::move(reply), *refusal);
        return;
    }
    std::shared_ptr<GatheredCall> arrays;
    if (const auto mark = byte_call_mark(text.text)) {
        arrays = std::make_shared<GatheredCall>(m_byte_parts.take_call(sender.document, *mark));
    }
    if (text.text.size() <= k_inline_parse_limit && (!arrays || arrays->empty())) {
        auto call = read_page_call(std::move(sender), text.text);
        if (!call) {
            reject_call_text(window, text.text, std::move(reply), call.error());
            return;
        }
        route(window, std::move(call).value(), std::move(reply));
        return;
    }
    // Read on a worker, which waits for the arrays' last parts to be decoded, and routed back on
    // the main thread.
    auto started = spawn([this, window, sender = std::move(sender), text, arrays, reply]() mutable {
        TakeByteArray take;
        if (arrays) take = [&arrays](std::size_t index) { return arrays->take(index); };
        auto call = read_page_call(std::move(sender), text.text, take);
        if (!call) {
            reject_call_text(window, text.text, std::move(reply), call.error());
            return;
        }
        auto shared = std::make_shared<PageCall>(std::move(call).value());
        const bool posted = m_app.post_to_main([this, window, shared, reply] {
            if (window->is_open()) route(window, std::move(*shared), reply);
        });
        if (!posted) log_dropped("the event loop has ended");
    });
    if (!started) reject_call_text(window, text.text, std::move(reply), started.error());
}

void PageChannel::route(const std::shared_ptr<PageWindow>& window, PageCall call,
                        std::shared_ptr<ReplyTarget> reply) {
    TOVIX_REQUIRE_MAIN_THREAD();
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
            run_page_api(m_app, *window, *call.module, call.command, call.payload, std::move(resolver));
            return;
        case Route::Command:
            m_commands(InvokeMessage{window, std::move(call.command), std::move(call.payload)},
                       std::move(resolver));
            return;
    }
}

}  // namespace tovix::shell
