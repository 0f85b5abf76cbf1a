// Renders every image of the catalog into <program folder>/image/...
//
//   lumadesk-imagegen <program folder> [--sheet sheet.png] [--mockup window.png]
//
// Fails (exit 1) when a catalog entry has no drawing, a drawing has no catalog entry, a
// picture comes out at a size other than the catalog's, or a file cannot be written.

#include "image/ImageCatalog.h"
#include "image/gen/GifWriter.h"
#include "image/gen/Pictures.h"
#include "image/gen/Sheets.h"
#include "image/gen/Style.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include <cstdio>
#include <map>

namespace {

bool Save(const ImageSpec& entry, const std::vector<GifFrame>& frames, const QString& file)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    switch (entry.format) {
    case ImageFormat::Gif:
        return WriteGif(file, frames);
    case ImageFormat::Jpeg:
        return frames[0].image.convertToFormat(QImage::Format_RGB32).save(file, "JPG", 92);
    case ImageFormat::Png:
        break;
    }
    return frames[0].image.convertToFormat(QImage::Format_ARGB32).save(file, "PNG");
}

int Fail(const std::string& what)
{
    std::fprintf(stderr, "lumadesk-imagegen: %s\n", what.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    QString programDir, sheet, mockup;
    for (int i = 1; i < argc; ++i) {
        QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == "--sheet" && i + 1 < argc)
            sheet = QString::fromLocal8Bit(argv[++i]);
        else if (arg == "--mockup" && i + 1 < argc)
            mockup = QString::fromLocal8Bit(argv[++i]);
        else if (programDir.isEmpty() && !arg.startsWith("--"))
            programDir = arg;
        else
            return Fail("usage: lumadesk-imagegen <program folder> [--sheet file.png] [--mockup file.png]");
    }
    if (programDir.isEmpty())
        return Fail("usage: lumadesk-imagegen <program folder> [--sheet file.png] [--mockup file.png]");

    std::map<std::string, Picture> pictures;
    for (Picture& picture : AllPictures()) {
        if (!FindImage(picture.path))
            return Fail("drawing without a catalog entry: " + picture.path);
        std::string path = picture.path;
        if (!pictures.emplace(path, std::move(picture)).second)
            return Fail("two drawings for " + path);
    }

    // Each picture at scale 1 under its catalog name, then the still ones at scale 2 as
    // "name@2x.png", which the windows load on a screen at a scale above 1.
    for (int nScale : {1, 2}) {
        style::SetScale(nScale);
        for (const ImageSpec& entry : ImageCatalog()) {
            auto found = pictures.find(entry.path);
            if (found == pictures.end())
                return Fail("no drawing for " + entry.path);
            const bool animated = entry.format == ImageFormat::Gif;
            if (animated && nScale > 1)
                continue; // QMovie plays the one form
            std::vector<GifFrame> frames = found->second.draw();
            if (frames.empty() || (animated && frames.size() < 2) || (!animated && frames.size() != 1))
                return Fail("wrong number of frames for " + entry.path);
            for (const GifFrame& frame : frames)
                if (frame.image.size() != QSize(entry.width, entry.height) * nScale)
                    return Fail(entry.path + " drawn at " + std::to_string(frame.image.width()) + " x " +
                                std::to_string(frame.image.height()));
            QString file = programDir + "/" + QString::fromStdString(entry.path);
            if (nScale > 1)
                file.insert(file.lastIndexOf(QLatin1Char('.')), QStringLiteral("@%1x").arg(nScale));
            if (!Save(entry, frames, file))
                return Fail("cannot write " + file.toStdString());
        }
    }
    style::SetScale(1);

    if (!sheet.isEmpty() && !WriteContactSheet(programDir, sheet))
        return Fail("cannot write the contact sheet " + sheet.toStdString());
    if (!mockup.isEmpty() && !WriteMockup(programDir, mockup))
        return Fail("cannot write the window mock-up " + mockup.toStdString());
    return 0;
}
