/* The shared object is the library core linked whole; this unit only gives
 * the target a source of its own. */
typedef int korvan_shared_object_unit;
