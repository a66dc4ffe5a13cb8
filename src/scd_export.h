/* Symbol visibility for the scd library. Everything not marked SCD_API stays
 * hidden inside libscd.so. */
#ifndef SCD_EXPORT_H
#define SCD_EXPORT_H

#if defined(SCD_BUILDING_LIBRARY) && defined(__GNUC__)
#define SCD_API __attribute__((visibility("default")))
#else
#define SCD_API
#endif

#endif /* SCD_EXPORT_H */
