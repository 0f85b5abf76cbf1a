#pragma once
// H.264 access units in, RGB32 pictures placed on a surface out: libavcodec decodes,
// CPictureConverter scales and converts. Used by one thread at a time.

#include <QImage>

#include <array>
#include <functional>

#include "player/FfmpegHandles.h"
#include "player/PictureConverter.h"
#include "player/SliceThreads.h"
#include "player/VideoSurface.h"

// Where the pipeline's pictures go.
class CVideoSink
{
public:
    virtual ~CVideoSink() = default;
    // Where a picture of this size goes; false: do not convert it at all.
    virtual bool Place(QSize picture, int sarNum, int sarDen, QRect* pArea, QRect* pTarget) = 0;
    virtual void Present(const VideoPicture& picture) = 0;
    // Lets the surface give the image to convert into (VideoSurface::DrawPicture);
    // false: convert into one of the pipeline's and Present it.
    virtual bool Draw(const VideoPicture& /*placement*/, const std::function<bool(QImage*)>& /*fill*/)
    {
        return false;
    }
};

class CVideoPipeline
{
public:
    CVideoPipeline();
    ~CVideoPipeline();
    CVideoPipeline(const CVideoPipeline&) = delete;
    CVideoPipeline& operator=(const CVideoPipeline&) = delete;

    bool IsOpen() const { return m_ctx != nullptr; }
    // Decodes one access unit and hands every picture that comes out to the sink.
    // Returns the number of pictures decoded, or < 0 when the decoder rejected the unit.
    int Decode(AVPacket* pPacket, CVideoSink& sink);
    // Pictures scaled band by band while they decoded (CPictureConverter::ScaleBand).
    int64_t BandedPictures() const { return m_converter.BandedPictures(); }

private:
    void Convert(const AVFrame* pFrame, CVideoSink& sink);
    QImage* FreeImage(QSize size);
    // libavcodec's draw_horiz_band: lines of the picture being decoded are final.
    static void OnBand(AVCodecContext* pCtx, const AVFrame* pSrc, int offset[AV_NUM_DATA_POINTERS], int y, int type,
                       int height);

    CSliceThreads m_threads; // before m_ctx: the decoder calls it until it is freed
    AvCodecContextPtr m_ctx;
    AvFramePtr m_frame;
    CPictureConverter m_converter;
    // The unit being decoded has one slice: its bands come in order from one thread, each
    // final when it comes (with several, slice threads and the deblocking of slice edges
    // after the slices make them neither).
    bool m_bBands = false;
    // Pictures are converted into whichever of these the surface no longer holds, so a
    // steady stream allocates nothing and the surface never sees its picture change.
    std::array<QImage, 3> m_images;
};
