/* The HBA API declarations of the common library, made usable on their own:
 * the standard header needs <time.h> before it, and lacks the port speed
 * values of the standard above 2 Gbit/s. A newer header that defines them
 * wins. */
#ifndef KORVAN_HBA_H
#define KORVAN_HBA_H

#include <time.h>
#include <hbaapi.h>
#include <vendorhbaapi.h>

#ifndef HBA_PORTSPEED_4GBIT
#define HBA_PORTSPEED_4GBIT 8
#endif
#ifndef HBA_PORTSPEED_8GBIT
#define HBA_PORTSPEED_8GBIT 16
#endif
#ifndef HBA_PORTSPEED_16GBIT
#define HBA_PORTSPEED_16GBIT 32
#endif
#ifndef HBA_PORTSPEED_32GBIT
#define HBA_PORTSPEED_32GBIT 64
#endif

/* The header's HBA_PORTSPEED_NOT_NEGOTIATED is 5, which reads as 1 and
 * 10 Gbit/s together; the standard's value is bit 15. */
#define KORVAN_PORTSPEED_NOT_NEGOTIATED (1u << 15)

#endif
