// The translation unit that owns the precompiled headers of a build folder (cmake/component.cmake).
