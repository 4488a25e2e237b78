#include "app/invoke/save_bytes.h"

#include "app/invoke/partial_downloads.h"
#include "app/invoke/save_target.h"
#include "app/invoke/toast.h"
#include "platform/partial_files.h"
#include "util/free_file_path.h"

namespace tovix::app::invoke {

Status<> download_file_by_binary(shell::App& app, BinaryDownloadParams params) {
    TOVIX_TRY_ASSIGN(const SaveToasts toasts, SaveToasts::start(app));
    auto fail = [&toasts](std::string text) { return toasts.fail(std::move(text)); };

    auto target = make_save_target(params.filename);
    if (!target) return fail(std::move(target).error());
    // Only a first choice: save_partial_file picks another if this name is taken during the write.
    std::string free_path = util::find_free_file_path(target->path);

    auto partial = platform::PartialFile::create(target->folder, target->name);
    if (!partial) return fail(std::move(partial).error().message);
    if (auto written = partial->write_all(params.binary); !written)
        return fail(std::move(written).error().message);
    auto saved = save_partial_file(*partial, *target, std::move(free_path));
    if (!saved) return fail(std::move(saved).error());

    return toasts.succeed();
}

}  // namespace tovix::app::invoke
