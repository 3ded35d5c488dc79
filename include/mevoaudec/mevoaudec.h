// Everything a host needs: the platform basics it calls, the interfaces,
// enumerations and identifiers of the library and of its outside components.
#pragma once

#include <mevoaudec/activation.h>
#include <mevoaudec/bstr.h>
#include <mevoaudec/com_ptr.h>
#include <mevoaudec/converter.h>
#include <mevoaudec/decoder.h>
#include <mevoaudec/enums.h>
#include <mevoaudec/error_info.h>
#include <mevoaudec/guid.h>
#include <mevoaudec/identifiers.h>
#include <mevoaudec/indexer.h>
#include <mevoaudec/loudness_meter.h>
#include <mevoaudec/media_file_parser.h>
#include <mevoaudec/normalizer.h>
#include <mevoaudec/types.h>
#include <mevoaudec/unknown.h>
#include <mevoaudec/wav_file_writer.h>
#include <mevoaudec/wave_format.h>
