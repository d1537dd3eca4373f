#pragma once
// Every widget helper of the platform at once, for the files not yet moved to the headers of
// their own (twips.h, widgetfactory.h, execmodal.h, mousepointer.h, …). New code includes
// those.
#include "platform/columnsort.h"
#include "platform/datepicker.h"
#include "platform/desktopviewer.h"
#include "platform/execmodal.h"
#include "platform/fixeddialog.h"
#include "platform/mousepointer.h"
#include "platform/msgboxwidget.h"
#include "platform/twips.h"
#include "platform/widgetfactory.h"
