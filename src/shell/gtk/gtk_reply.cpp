// Answers to page calls, tied to the document that sent each one.
#include <atomic>

#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/main_loop.h"

namespace tovix::shell::gtk {
namespace {

// The values of replies are made in a script context of the program's own; the web view copies
// them into the sending document.
JSCContext* reply_context() {
    static GObjectPtr<JSCContext> context(jsc_context_new());
    return context.get();
}

void run_on_main(std::function<void()> fn) {
    if (is_main_thread()) {
        fn();
        return;
    }
    // When the event loop has ended no page is left to answer; the reply is let go with it.
    (void)post_to_main(std::move(fn));
}

// The web view's reply handle settles the promise of the bridge's message in the document that
// sent it and only there; when that document is gone, the answer goes nowhere.
class ScriptReply final : public ReplyTarget {
public:
    explicit ScriptReply(WebKitScriptMessageReply* reply) : m_reply(webkit_script_message_reply_ref(reply)) {}

    ~ScriptReply() override {
        if (WebKitScriptMessageReply* reply = m_reply.exchange(nullptr)) {
            run_on_main([reply] { webkit_script_message_reply_unref(reply); });
        }
    }

    void send(std::string message) override {
        WebKitScriptMessageReply* reply = m_reply.exchange(nullptr);
        if (!reply) return;
        run_on_main([reply, message = std::move(message)] {
            GObjectPtr<JSCValue> value(jsc_value_new_string(reply_context(), message.c_str()));
            webkit_script_message_reply_return_value(reply, value.get());
            webkit_script_message_reply_unref(reply);
        });
    }

private:
    std::atomic<WebKitScriptMessageReply*> m_reply;
};

}  // namespace

std::shared_ptr<ReplyTarget> make_reply_target(WebKitScriptMessageReply* reply) {
    return std::make_shared<ScriptReply>(reply);
}

}  // namespace tovix::shell::gtk
