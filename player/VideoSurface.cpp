#include "player/VideoSurface.h"

VideoSurface::VideoSurface() : m_link(std::make_shared<SurfaceLink>(this)) {}

// A late safety net: an implementation that forgot to detach is at least not called
// once its base part is gone.
VideoSurface::~VideoSurface() { Detach(); }

void VideoSurface::Detach() { m_link->Cut(); }
