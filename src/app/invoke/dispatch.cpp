#include "app/invoke/dispatch.h"

#include <memory>

#include "app/invoke/download.h"
#include "app/invoke/params.h"
#include "app/invoke/save_bytes.h"
#include "shell/runtime.h"

namespace tovix::app::invoke {

namespace {

constexpr std::string_view kDownloadFile = "download_file";
constexpr std::string_view kDownloadFileByBinary = "download_file_by_binary";
constexpr std::string_view kParams = "params";

void send_reply(shell::InvokeResolver resolver, const CommandReply& reply) {
    if (reply) {
        std::move(resolver).resolve(reply.value());
    } else {
        std::move(resolver).reject(reply.error());
    }
}

}  // namespace

void dispatch_command(shell::InvokeMessage msg, shell::InvokeResolver resolver,
                      std::shared_ptr<RecentSaves> saves) {
    const bool binary = msg.command == kDownloadFileByBinary;
    if (!binary && msg.command != kDownloadFile) {
        std::move(resolver).reject("command " + msg.command + " not found");
        return;
    }
    // Shared with the task, so that the call can still be rejected when no thread can be had
    // for it: the task is then dropped without having run.
    struct Call {
        shell::InvokeMessage msg;
        shell::InvokeResolver resolver;
    };
    auto call = std::make_shared<Call>(Call{std::move(msg), std::move(resolver)});
    auto started = shell::spawn([binary, call, saves = std::move(saves)] {
        if (binary) {
            run_download_file_by_binary_command(std::move(call->msg), std::move(call->resolver), *saves);
        } else {
            run_download_file_command(std::move(call->msg), std::move(call->resolver));
        }
    });
    if (!started) std::move(call->resolver).reject(started.error());
}

void run_download_file_command(shell::InvokeMessage msg, shell::InvokeResolver resolver) {
    // The application handle always comes from the calling window, never from the payload.
    if (!msg.window) return;
    shell::App& app = msg.window->app();
    auto params = read_download_file_params_arg(kDownloadFile, kParams, msg.payload);
    msg.payload = json::Value();
    if (!params) return send_reply(std::move(resolver), CommandReply(unexpected(std::move(params).error())));
    send_reply(std::move(resolver), build_command_reply(download_file(app, std::move(params).value())));
}

void run_download_file_by_binary_command(shell::InvokeMessage msg, shell::InvokeResolver resolver,
                                         RecentSaves& saves) {
    if (!msg.window) return;
    shell::App& app = msg.window->app();
    // The bytes move out of the payload: a page can send files of any size.
    auto params = read_binary_download_params_arg(kDownloadFileByBinary, kParams, std::move(msg.payload));
    msg.payload = json::Value();
    if (!params) return send_reply(std::move(resolver), CommandReply(unexpected(std::move(params).error())));
    // The web view downloads the same data: or blob: address by itself; this lets that copy be
    // recognised and dropped.
    saves.record(msg.window->label(), params->binary);
    send_reply(std::move(resolver),
               build_command_reply(download_file_by_binary(app, std::move(params).value())));
}

}  // namespace tovix::app::invoke
