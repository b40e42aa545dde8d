/*
 * Starts an application from its Descriptor. It reads the process command line, parses it into a
 * Command, applies the descriptor's environment, log and font settings, and then dispatches to the
 * window, the screenshot renderer or the membership commands. run returns 2 for an unparsable
 * command line and otherwise the status of whichever path ran. run_or_exit ends the process with
 * that status.
 */
#include "platform/ui/launch.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <fontconfig/fontconfig.h>
#include <spdlog/spdlog.h>

#include "platform/blobstore/blobstore.h"
#include "platform/identity/xdg.h"
#include "platform/ui/sync/sync_commands.h"
#include "platform/ui/window_host.h"

namespace ruvo_ui::launch {

namespace {

void apply_settings(const Descriptor& descriptor)
{
    // setenv with overwrite 0 keeps any value already in the environment. Entries with no '=' or
    // an empty name, such as "=x", are skipped.
    for (const auto& entry : descriptor.env_defaults) {
        auto eq = entry.find('=');
        if (eq == std::string::npos || eq == 0)
            continue;
        ::setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 0);
    }
    // A bare level applies to every logger. "name=level" changes only a logger that is already
    // registered, and unknown names are ignored.
    for (const auto& entry : descriptor.log_levels) {
        auto eq = entry.find('=');
        if (eq == std::string::npos) {
            spdlog::set_level(spdlog::level::from_str(entry));
        } else if (auto logger = spdlog::get(entry.substr(0, eq))) {
            logger->set_level(spdlog::level::from_str(entry.substr(eq + 1)));
        }
    }
    for (const auto& file : descriptor.font_files) {
        // A font that fontconfig cannot add is logged and skipped, so the remaining fonts still
        // load.
        if (!FcConfigAppFontAddFile(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(file.c_str())))
            spdlog::warn("cannot load font file {}", file);
    }
}

// Returns 1 after printing the reason when the application has no renderer or the render fails.
int render_one(const Descriptor& descriptor, const ShotRequest& request)
{
    if (!descriptor.render_shot) {
        std::fprintf(stderr, "this application renders no screenshots\n");
        return 1;
    }
    auto rendered = descriptor.render_shot(request);
    if (!rendered) {
        std::fprintf(stderr, "%s\n", rendered.error().c_str());
        return 1;
    }
    return 0;
}

int render_all(const Descriptor& descriptor, const ShotsDirCommand& command)
{
    std::error_code ec;
    // Creates the directory and its parents. Each named scene is then rendered into DIR/NAME.png
    // with the shared size and theme. A failed scene sets status 1 but the rest still render, and
    // an empty name list gives status 0.
    std::filesystem::create_directories(command.dir, ec);
    if (ec) {
        std::fprintf(stderr, "cannot create %s: %s\n", command.dir.c_str(), ec.message().c_str());
        return 1;
    }
    int status = 0;
    for (const auto& name : descriptor.shot_names) {
        auto request = command.base;
        request.scene = name;
        request.output = command.dir / (name + ".png");
        if (render_one(descriptor, request) != 0)
            status = 1;
    }
    return status;
}

std::vector<std::string> process_arguments()
{
    // The kernel stores argv as NUL-terminated strings. "app\0--help\0" splits into "app" and
    // "--help", and the final NUL adds no empty argument, while an empty argument in the middle is
    // kept.
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start < all.size()) {
        auto end = all.find('\0', start);
        if (end == std::string::npos)
            end = all.size();
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

} // namespace

std::optional<std::filesystem::path> data_folder(const Descriptor& descriptor)
{
    // Gives DATA_HOME/ruvo/<application id>, or nothing when no data home can be found.
    auto data_home = identity::xdg::dirs().effective_data_home();
    if (!data_home)
        return std::nullopt;
    return *data_home / "ruvo" / descriptor.application_id;
}

namespace {

// run passes only Invite, Join or Members here; after the first two checks the command must be a
// JoinCommand.
int run_membership(const Descriptor& descriptor, const Command& command)
{
    auto folder = data_folder(descriptor);
    if (!folder) {
        std::fprintf(stderr, "no data folder: set XDG_DATA_HOME or HOME\n");
        return 1;
    }
    sync::InstancePaths paths{*folder};
    if (auto* invite = std::get_if<InviteCommand>(&command))
        return sync::run_invite(paths, invite->reusable, stdout);
    if (std::holds_alternative<MembersCommand>(command))
        return sync::run_members(paths, stdout);
    // Join opens the document store through the descriptor's opener when it has one, and through
    // persist::open otherwise.
    auto open_store = descriptor.open_persistence
                          ? descriptor.open_persistence
                          : [](const std::filesystem::path& dir, std::string_view name) { return persist::open(dir, name); };
    return sync::run_join(paths, std::get<JoinCommand>(command).invitation, open_store, blobstore::installed_store(),
                          stdout);
}

} // namespace

Theme shot_theme(const ShotRequest& request)
{
    return Theme::for_mode(request.theme);
}

int run(const Descriptor& descriptor, std::span<const std::string> args)
{
    // glibc's name of the running program without its directory, used in the usage text.
    std::string program = program_invocation_short_name;
    auto command = parse_command_line(args);
    if (!command) {
        std::fprintf(stderr, "%s\n%s", command.error().message.c_str(), usage(program).c_str());
        return 2;
    }
    // The settings apply to every valid command, help included, but not when parsing fails.
    apply_settings(descriptor);

    if (std::holds_alternative<HelpCommand>(*command)) {
        std::fputs(usage(program).c_str(), stdout);
        return 0;
    }
    if (auto* window = std::get_if<WindowCommand>(&*command))
        return run_window(descriptor, window->theme);
    if (auto* shot = std::get_if<ShotCommand>(&*command))
        return render_one(descriptor, shot->request);
    if (std::holds_alternative<InviteCommand>(*command) || std::holds_alternative<JoinCommand>(*command) ||
        std::holds_alternative<MembersCommand>(*command))
        return run_membership(descriptor, *command);
    // ShotsDirCommand is the only alternative left after the checks above.
    return render_all(descriptor, std::get<ShotsDirCommand>(*command));
}

void run_or_exit(const Descriptor& descriptor)
{
    auto args = process_arguments();
    // Skips argv[0], the program name. An unreadable cmdline gives no arguments and so opens the
    // window.
    std::span<const std::string> rest(args);
    if (!rest.empty())
        rest = rest.subspan(1);
    int status = run(descriptor, rest);
    std::fflush(stdout);
    std::exit(status);
}

} // namespace ruvo_ui::launch
