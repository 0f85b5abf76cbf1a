#pragma once
// The status line of the camera and layout panels, right of the panel's title: what
// became of the panel's last room-control request.

#include "live/RoomControlQueue.h"

class QLabel;
class QWidget;

QLabel* CreateRoomControlStatus(QWidget* pPanel);
// The request is on its way.
void ShowRoomControlPending(QLabel* pStatus);
// An attempt's outcome: done, failed and being repeated, or failed.
void ShowRoomControlReport(QLabel* pStatus, const CRoomControlQueue::Report& report);
