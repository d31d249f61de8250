// On the include path of every folder of lib/ but volume/: OpenGL belongs to the volume view.
#error "OpenGL outside lib/volume/ (GL/glu.h)"
