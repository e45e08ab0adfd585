// Umbrella header: everything a host compiles against.
#ifndef NQSERVICE_NQSERVICE_H_
#define NQSERVICE_NQSERVICE_H_

#include "nqservice/constants.h"
#include "nqservice/formatter.h"
#include "nqservice/handles.h"
#include "nqservice/observer.h"
#include "nqservice/service.h"
#include "nqservice/symbol.h"
#include "nqservice/types.h"
#include "nqservice/version.h"
#include "nqservice/views.h"

#endif  // NQSERVICE_NQSERVICE_H_
