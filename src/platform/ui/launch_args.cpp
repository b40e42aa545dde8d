/*
 * Turns the arguments after the program name into one Command, or into an error message that names
 * what is wrong. CLI11 only collects flags and option values. The rules about which options
 * combine, and the checks on --theme and --size, are applied afterwards in a fixed order. As a
 * result, help wins over any conflict and the membership commands are settled before the drawing
 * options.
 */
#include <charconv>

#include <CLI/CLI.hpp>

#include "platform/ui/launch.h"

namespace ruvo_ui::launch {

namespace {

// Largest width or height accepted for a screenshot, in pixels.
constexpr std::uint32_t max_shot_side = 16'384;

// Splits at the first 'x': "1280x800" gives 1280 and 800. "80x60x1" fails because "60x1" is not
// all digits, "800x-1" fails because an unsigned parse rejects the sign, and "99999x10" parses but
// is larger than 16384.
util::Result<std::pair<std::uint32_t, std::uint32_t>> parse_size(std::string_view text)
{
    auto x = text.find('x');
    if (x == std::string_view::npos)
        return util::fail("--size must look like 1280x800, not \"{}\"", text);
    auto number = [](std::string_view digits, std::uint32_t& out) {
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
        // The whole side must be digits; a value too large for 32 bits sets ec and fails as well.
        return ec == std::errc() && end == digits.data() + digits.size() && !digits.empty();
    };
    std::uint32_t width = 0, height = 0;
    if (!number(text.substr(0, x), width) || !number(text.substr(x + 1), height))
        return util::fail("--size must look like 1280x800, not \"{}\"", text);
    if (width == 0 || height == 0 || width > max_shot_side || height > max_shot_side)
        return util::fail("--size must be between 1x1 and {0}x{0}, not \"{1}\"", max_shot_side, text);
    return std::pair{width, height};
}

} // namespace

util::Result<Command> parse_command_line(std::span<const std::string> args)
{
    CLI::App cli;
    cli.set_help_flag(); // help is handled below so that it never exits the process from inside
    bool help = false;
    std::optional<std::string> shot, out, size, theme, shots_dir, join;
    bool invite = false, reusable = false, members = false;
    cli.add_flag("-h,--help", help);
    cli.add_flag("--invite", invite);
    cli.add_flag("--reusable", reusable);
    cli.add_option("--join", join);
    cli.add_flag("--members", members);
    cli.add_option("--shot", shot);
    cli.add_option("--out", out);
    cli.add_option("--size", size);
    cli.add_option("--theme", theme);
    cli.add_option("--shots-dir", shots_dir);

    // CLI11's vector overload takes arguments from the back, so they are passed reversed to keep
    // their order.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        cli.parse(reversed);
    } catch (const CLI::ParseError& error) {
        return util::fail("{}", error.what());
    }
    if (help)
        return HelpCommand{};

    // Any drawing option, even --theme alone, conflicts with a membership command.
    bool drawing = shot || out || size || theme || shots_dir;
    int membership = (invite ? 1 : 0) + (join ? 1 : 0) + (members ? 1 : 0);
    if (membership > 1 || (membership == 1 && drawing))
        return util::fail("--invite, --join and --members each stand alone");
    if (reusable && !invite)
        return util::fail("--reusable applies only to --invite");
    if (invite)
        return InviteCommand{reusable};
    if (members)
        return MembersCommand{};
    if (join) {
        if (join->empty())
            return util::fail("--join needs the invitation text");
        return JoinCommand{*join};
    }

    // Dark unless --theme says light; any other word fails.
    ThemeMode mode = ThemeMode::Dark;
    if (theme) {
        if (*theme == "light")
            mode = ThemeMode::Light;
        else if (*theme != "dark")
            return util::fail("--theme must be dark or light, not \"{}\"", *theme);
    }

    ShotRequest request;
    request.theme = mode;
    request.scene = shot;
    if (out)
        request.output = std::filesystem::path(*out);
    if (size) {
        auto parsed = parse_size(*size);
        if (!parsed)
            return std::unexpected(parsed.error());
        request.has_size = true;
        request.width = parsed->first;
        request.height = parsed->second;
    }

    // --shots-dir comes first but refuses --shot and --out; size and theme carry into its base
    // request.
    if (shots_dir) {
        if (shot || out)
            return util::fail("--shots-dir renders every scene and cannot be combined with --shot or --out");
        if (shots_dir->empty())
            return util::fail("--shots-dir needs a directory");
        return ShotsDirCommand{*shots_dir, request};
    }
    // --out alone renders the default scene with an empty scene name. --shot alone gives a request
    // with no output, which is left for the renderer to reject.
    if (shot || out)
        return ShotCommand{request};
    if (size)
        return util::fail("--size applies only to screenshots (--shot, --out or --shots-dir)");
    // Only --theme, or nothing at all, can reach here, and it opens the window.
    return WindowCommand{mode};
}

std::string usage(std::string_view program)
{
    // {0} repeats the program name on every line.
    return fmt::format("usage: {0}                                  open the window\n"
                       "       {0} --shot NAME --out PATH [--size WxH] [--theme dark|light]\n"
                       "       {0} --shots-dir DIR [--size WxH] [--theme dark|light]\n"
                       "       {0} --invite [--reusable]           print an invitation to share the document\n"
                       "       {0} --join INVITATION               join the document of the instance that invited\n"
                       "       {0} --members                       list who shares the document\n",
                       program);
}

} // namespace ruvo_ui::launch
