#pragma once
// A chat picture made small for the lesson report: at most 240 × 180, a tiny one
// enlarged by whole steps so it stays crisp; PNG when it has an alpha channel, else
// JPEG. It is made when the picture arrives (on the journal's thread) and kept beside
// the picture, so the report at the lesson's end only reads it; a record without one
// (older, or a kill in between) gets it made then.

#include <QByteArray>
#include <QString>

#include <optional>

class CRecordDir;

struct ReportThumbnail {
    QByteArray bytes;
    bool bPng = false; // else JPEG
};

// The thumbnail's file beside a picture: "picture-1-5.png" -> "picture-1-5.png.thumb".
QString ThumbnailFileName(const QString& szPicture);
// Nothing when the data is no picture Qt reads.
std::optional<ReportThumbnail> MakeThumbnail(const QByteArray& picture);
// The stored thumbnail of the picture szPicture in folder, else one made from the
// picture (by plain names only, regular files, bounded); nothing when neither is there.
std::optional<ReportThumbnail> LoadThumbnail(const CRecordDir& folder, const QString& szPicture);
