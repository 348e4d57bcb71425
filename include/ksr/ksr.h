/* Kestrune fingerprint library: the whole interface. docs/interface.md is the guide to it. */
#ifndef KSR_KSR_H
#define KSR_KSR_H

#include "ksr/capture.h"
#include "ksr/client.h"
#include "ksr/crypto.h"
#include "ksr/database.h"
#include "ksr/events.h"
#include "ksr/host.h"
#include "ksr/image.h"
#include "ksr/led.h"
#include "ksr/matcher.h"
#include "ksr/otp.h"
#include "ksr/ownership.h"
#include "ksr/platform.h"
#include "ksr/sensor.h"
#include "ksr/sso.h"
#include "ksr/status.h"
#include "ksr/system.h"
#include "ksr/tag_value.h"
#include "ksr/template.h"
#include "ksr/types.h"
#include "ksr/workflows.h"

#endif
