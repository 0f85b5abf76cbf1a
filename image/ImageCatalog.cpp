/*
 * Builds, once per process, a fixed table of image descriptions and looks entries up by relative
 * path. Small helpers each fill in or adjust one entry by value, so calls nest: a plain entry is
 * made first, then given stretch coordinates or a state group. BuildCatalog appends the results in
 * the order written, which is the order callers iterate in. The finished vector sits in a
 * function-local static that is handed out only as const, and FindImage returns pointers into it.
 * No image file is opened here; sizes and formats are declared values.
 */
#include "image/ImageCatalog.h"

#include <algorithm>

namespace {

// Fields not passed in keep their defaults: format Png, one frame, no adaptive rectangle, empty
// state group. The format is not derived from the path's extension, so an entry for another file
// type must have its format set afterwards.
ImageSpec Png(std::string path, int width, int height, ImageBackdrop backdrop, std::string what)
{
    ImageSpec entry;
    entry.path = std::move(path);
    entry.width = width;
    entry.height = height;
    entry.backdrop = backdrop;
    entry.what = std::move(what);
    return entry;
}

// The width passed in is that of one frame, while the entry stores the width of the whole file: 47
// gives 141, and 33 gives 99. The frame count is fixed at three, so the multiplier and stripFrames
// must change together.
ImageSpec Strip(std::string path, int frameWidth, int height, std::string what)
{
    ImageSpec entry = Png(std::move(path), 3 * frameWidth, height, ImageBackdrop::Header, std::move(what));
    entry.stripFrames = 3;
    return entry;
}

// Overwrites the state group even when none is given, because the default is an empty string.
// Wrapping an entry that State already tagged would therefore clear its group; pass the group here
// instead.
ImageSpec Adaptive(ImageSpec entry, ImageAdaptive adaptive, std::string group = {})
{
    entry.adaptive = adaptive;
    entry.stateGroup = std::move(group);
    return entry;
}

// Touches only the group, so a rectangle set earlier by Adaptive survives.
ImageSpec State(ImageSpec entry, std::string group)
{
    entry.stateGroup = std::move(group);
    return entry;
}

std::vector<ImageSpec> BuildCatalog()
{
    using B = ImageBackdrop;
    std::vector<ImageSpec> all;
    // Takes the entry by value, so a temporary is moved into the vector while a named entry such
    // as the frame picture is copied. Duplicate paths are not rejected; a second entry with the
    // same path would be stored but never found by FindImage.
    auto add = [&all](ImageSpec entry) { all.push_back(std::move(entry)); };

    // Window frame and title bar.
    add(Png("image/main.png", 16, 16, B::Header, "title-bar icon button, 16 x 16 at x 6, y 3"));
    add(Png("image/icon.png", 64, 64, B::Header, "window icon (stands in for the icon resource)"));
    add(Png("image/logo.png", 228, 74, B::Header, "logo at x 12, y 28 of the header"));
    add(Png("image/logo_en.png", 228, 74, B::Header, "the logo of the English window"));
    {
        // Needs a named variable because the helper leaves the format at Png and this one is a
        // JPEG.
        ImageSpec frame = Png("image/skin/frame.jpg", 1080, 800, B::Header, "window background, 1080 x 800");
        frame.format = ImageFormat::Jpeg;
        add(frame);
    }
    // On 60 x 178 these values leave fixed borders of 12 left, 60 - 48 = 12 right, 122 top and 178
    // - 166 = 12 bottom, so only a 36 x 44 middle stretches.
    add(Adaptive(Png("image/skin/framemod_sim.png", 60, 178, B::Header,
                     "frame overlay: title bar band and window edge (adaptive 12, 48, 122, 166)"),
                 {12, 48, 122, 166}));
    add(Strip("image/background/sys_button_close.png", 47, 22, "close button: normal, hover, pressed"));
    add(Strip("image/background/sys_button_max.png", 33, 22, "maximise button: normal, hover, pressed"));
    add(Strip("image/background/sys_button_min.png", 33, 22, "minimise button: normal, hover, pressed"));
    add(Strip("image/background/title_bar_menu.png", 33, 22, "menu button: normal, hover, pressed"));

    // Panels, pages and menus share one card; tabs and layout buttons share three states.
    add(Adaptive(Png("image/background/background.png", 47, 70, B::Panel,
                     "panel, page and menu background (adaptive 5, 42, 10, 60)"),
                 {5, 42, 10, 60}));
    // The group string is what ties these three entries together, so it must be spelled
    // identically in each.
    add(State(Png("image/background/normal.png", 74, 74, B::Header, "tab and layout button: normal"), "tab"));
    add(State(Png("image/background/hover.png", 74, 74, B::Header, "tab and layout button: mouse over"), "tab"));
    add(State(Png("image/background/pushed.png", 74, 74, B::Header, "tab and layout button: pressed, checked"),
              "tab"));
    add(Png("image/tab/talk.png", 32, 32, B::Header, "talk tab icon"));
    add(Png("image/tab/userlist.png", 32, 32, B::Header, "members tab icon"));
    add(Png("image/tab/homework.png", 32, 32, B::Header, "homework tab icon"));

    // Shared widgets.
    for (const char* state : {"normal", "hover", "pushed", "disable"})
        add(Adaptive(Png(std::string("image/Button/") + state + ".png", 72, 28, B::Panel,
                         std::string("text button: ") + state + " (adaptive 0, 72, 0, 28)"),
                     {0, 72, 0, 28}, "button"));
    // On 16 x 60 the rectangle keeps 3 columns at each side and 15 rows at each end, leaving 10 x
    // 30 to stretch.
    for (const char* state : {"leave", "stay", "down"})
        add(Adaptive(Png(std::string("image/ScrollBar/slider_") + state + ".png", 16, 60, B::Chat,
                         std::string("scroll-bar slider: ") + state + " (adaptive 3, 13, 15, 45)"),
                     {3, 13, 15, 45}, "slider"));

    // Camera panel.
    for (const char* dir : {"up", "down", "left", "right"})
        add(Png(std::string("image/layout/") + dir + ".png", 20, 20, B::Panel,
                std::string("camera direction icon: ") + dir));
    // The recorded size is that of the picture file; the larger button size appears only in the
    // description text.
    add(Png("image/layout/add.png", 12, 12, B::Panel, "camera zoom in icon (32 x 16 button)"));
    add(Png("image/layout/dec.png", 12, 12, B::Panel, "camera zoom out icon (32 x 16 button)"));
    // Direction and preset buttons have equal sizes but separate groups, so each set of three
    // counts as the states of its own control.
    add(State(Png("image/layout/leave.png", 32, 32, B::Panel, "direction button: normal"), "pad"));
    add(State(Png("image/layout/stay.png", 32, 32, B::Panel, "direction button: mouse over"), "pad"));
    add(State(Png("image/layout/pushed.png", 32, 32, B::Panel, "direction button: pressed"), "pad"));
    add(State(Png("image/layout/pre_leave.png", 32, 32, B::Panel, "preset button: normal"), "preset"));
    add(State(Png("image/layout/pre_stay.png", 32, 32, B::Panel, "preset button: mouse over"), "preset"));
    add(State(Png("image/layout/pre_down.png", 32, 32, B::Panel, "preset button: pressed"), "preset"));

    // Layout panel: one icon per layout ID that a row of the layout table offers (one
    // stream: 1; two: 16, 17, 2, 3, 6, 7, 8, 9; three: 18, 19, 20, 10 to 15). IDs 4 and
    // 5 are in no row, so no button ever shows them.
    for (int id : {1, 16, 17, 2, 3, 6, 7, 8, 9, 18, 19, 20, 10, 11, 12, 13, 14, 15})
        add(Png("image/layout/" + std::to_string(id) + ".png", 56, 36, B::Panel,
                "layout " + std::to_string(id) + " icon (71 x 47 button)"));

    // Talk page.
    add(Png("image/Talk/btn_leave1.png", 16, 16, B::Panel, "tool button: emoticons"));
    add(Png("image/Talk/btn_leave2.png", 16, 16, B::Panel, "tool button: send picture"));
    add(Png("image/Talk/btn_leave3.png", 16, 16, B::Panel, "tool button: mute all (students may talk)"));
    add(Png("image/Talk/btn_leave4.png", 16, 16, B::Panel, "tool button: mute all (students muted)"));
    // The page shows "pushed.png" under the mouse and "hover.png" while pressed, so each
    // file is drawn for the state it is shown in.
    add(Adaptive(Png("image/Talk/normal.png", 24, 26, B::Panel, "tool button: normal (adaptive 0, 24, 0, 26)"),
                 {0, 24, 0, 26}, "talk-tool"));
    add(Adaptive(Png("image/Talk/pushed.png", 24, 26, B::Panel, "tool button: shown under the mouse"),
                 {0, 24, 0, 26}, "talk-tool"));
    add(Adaptive(Png("image/Talk/hover.png", 24, 26, B::Panel, "tool button: shown while pressed"),
                 {0, 24, 0, 26}, "talk-tool"));
    for (int n = 1; n <= 32; ++n) {
        // The loop number becomes the file name, from 1.gif to 32.gif without leading zeros.
        ImageSpec phiz = Png("image/phiz/" + std::to_string(n) + ".gif", 24, 24, B::Chat,
                             "emoticon " + std::to_string(n));
        phiz.format = ImageFormat::Gif;
        add(phiz);
    }
    add(Png("image/phiz/xianhua.png", 32, 32, B::Chat, "flower shown in the chat"));

    // Member list page.
    add(Png("image/UserList/master.png", 32, 32, B::Chat, "member row: teacher"));
    add(Png("image/UserList/stud.png", 32, 32, B::Chat, "member row: student"));
    add(State(Png("image/UserList/open.png", 24, 24, B::Chat, "student may talk"), "talk-permission"));
    add(State(Png("image/UserList/close.png", 24, 24, B::Chat, "student muted"), "talk-permission"));

    // Homework tree.
    add(Png("image/HomeWork/danxuan.png", 24, 24, B::Chat, "single-choice question"));
    add(Png("image/HomeWork/duoxuan.png", 24, 24, B::Chat, "multiple-choice question"));
    add(Png("image/HomeWork/panduan.png", 24, 24, B::Chat, "true-or-false question"));
    add(Png("image/HomeWork/tiankong.png", 24, 24, B::Chat, "fill-in-the-blank question"));
    add(Png("image/HomeWork/type.png", 24, 24, B::Chat, "detail line: question type"));
    add(Png("image/HomeWork/option.png", 24, 24, B::Chat, "detail line: options"));
    add(Png("image/HomeWork/key.png", 24, 24, B::Chat, "detail line: correct answer"));
    add(Png("image/HomeWork/reslut.png", 24, 24, B::Chat, "detail line: answer statistics"));
    return all;
}

} // namespace

const std::vector<ImageSpec>& ImageCatalog()
{
    // Initialised on the first call, and since C++11 that is safe when several threads arrive at
    // once. The vector never changes afterwards, so references and element pointers stay valid
    // until static destruction at exit.
    static const std::vector<ImageSpec> catalog = BuildCatalog();
    return catalog;
}

const ImageSpec* FindImage(std::string_view path)
{
    const auto& all = ImageCatalog();
    // A linear scan with an exact, case-sensitive comparison: "image/button/normal.png" does not
    // match "image/Button/normal.png", nor does a path with backslashes.
    auto it = std::find_if(all.begin(), all.end(), [&](const ImageSpec& entry) { return entry.path == path; });
    // The pointer refers to the catalogue's own element, so the caller must not delete it and must
    // check for null.
    return it == all.end() ? nullptr : &*it;
}
