/*
 * Runs one download from start to finish on the calling thread, as a chain of steps that each end
 * the command on their first error. The name and address are settled before anything is created or
 * fetched, the body then streams into a partial file, and that file is saved under its free name
 * last.
 */
#include "app/invoke/download.h"

#include "app/invoke/partial_downloads.h"
#include "app/invoke/save_target.h"
#include "app/invoke/toast.h"
#include "platform/http.h"
#include "platform/partial_files.h"
#include "platform/url.h"
#include "util/free_file_path.h"

namespace tovix::app::invoke {

Status<> download_file(shell::App& app, DownloadFileParams params) {
    TOVIX_TRY_ASSIGN(const SaveToasts toasts, SaveToasts::start(app));
    // Later failures all return through this, which pairs the reply text with the toast; an error
    // from start itself returns directly.
    auto fail = [&toasts](std::string text) { return toasts.fail(std::move(text)); };

    auto target = make_save_target(params.filename);
    if (!target) return fail(std::move(target).error());
    std::string free_path = util::find_free_file_path(target->path);

    // Read as the page reads addresses; the request goes to the address in its standard form.
    auto address = platform::parse_absolute_url(params.url);
    if (!address) return fail(std::move(address).error());

    // Created only once the address has parsed, so a malformed one touches no file.
    auto partial = platform::PartialFile::create(target->folder, target->name);
    if (!partial) return fail(std::move(partial).error().message);

    auto fetched = platform::http_get(*address, [&partial](std::span<const std::uint8_t> bytes) -> Status<> {
        if (auto written = partial->write_all(bytes); !written)
            return unexpected(std::move(written).error().message);
        return Ok{};
    });
    if (!fetched) {
        auto& error = fetched.error();
        // The sink's own write error, passed on without the network prefix because the transfer
        // was not at fault.
        if (error.kind == platform::HttpError::Kind::Sink) return fail(std::move(error.description));
        return fail("Network Error: " + error.description);
    }

    // The file is whole and closed before the Success toast is handed over.
    auto saved = save_partial_file(*partial, *target, std::move(free_path));
    if (!saved) return fail(std::move(saved).error());
    return toasts.succeed();
}

}  // namespace tovix::app::invoke
