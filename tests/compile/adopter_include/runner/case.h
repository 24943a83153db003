// An adopter's own header of this name, first on the include path: the
// runner's headers must never reach it.
#error "the adopter's own runner/case.h was included by the runner's headers"
