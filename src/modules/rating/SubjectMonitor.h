// The subject's part of the screen, from the "VAS" settings: the primary monitor or the last one the system
// lists, its left or right part of the configured width. The rating window and the blank screen share it.
#pragma once

#include <QRect>

QRect GetSubjectMonitorRect();
