#pragma once
// Every image file the console loads from the image/ folder next to the program: its
// relative path (as the windows pass it, with '/'), its size and how the windows cut or
// stretch it. The generator renders exactly these files and the image tests check the
// rendered folder against the same list, so the two cannot drift apart.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class ImageFormat
{
    Png,
    Jpeg,
    Gif, // animated: several frames, loops forever
};

// Where the picture is seen, so that it is drawn (and shown on the contact sheet) on the
// right ground: the dark window header, a light panel card, or the white chat area.
enum class ImageBackdrop
{
    Header,
    Panel,
    Chat,
};

// An adaptive image as the windows load it: four values x1, x2, y1, y2 that are
// coordinates inside the picture. Columns [x1, x2) and rows [y1, y2) are the stretched
// middle; the columns left of x1 and from x2 on, and the rows above y1 and from y2 on,
// keep their size. So 5, 42, 10, 60 on a 47 x 70 picture means fixed borders of 5 (left),
// 5 (right), 10 (top) and 10 (bottom); 0, 72, 0, 28 on 72 x 28 means "scale it whole".
struct ImageAdaptive
{
    int x1 = 0;
    int x2 = 0;
    int y1 = 0;
    int y2 = 0;

    // The fixed border widths on a picture of the given size.
    int Left() const { return x1; }
    int Right(int width) const { return width - x2; }
    int Top() const { return y1; }
    int Bottom(int height) const { return height - y2; }
};

struct ImageSpec
{
    std::string path;     // relative to the program's folder, e.g. "image/layout/up.png"
    int width = 0;        // of the whole file
    int height = 0;
    ImageFormat format = ImageFormat::Png;
    int stripFrames = 1;  // > 1: a horizontal strip of equal frames (normal, hover, pressed)
    std::optional<ImageAdaptive> adaptive;
    std::string stateGroup; // files that are the states of one control; they must differ
    ImageBackdrop backdrop = ImageBackdrop::Panel;
    std::string what;     // what it shows and where the windows use it
};

// All of them, grouped by folder, in a stable order.
const std::vector<ImageSpec>& ImageCatalog();

// The entry of one relative path, or null.
const ImageSpec* FindImage(std::string_view path);
