#pragma once
// The GLSL sources of the shaded model drawing (GLCncScene::DrawModels):
// flat-lit vertex colours with a grey ambient term, positions moved by the
// model's place on the machine.

// Uniforms: proj, modelView (4x4), lightDir, objPosition (3-vectors).
// Inputs: position (0), color (1), normal (2). Output: vertexColor.
inline constexpr char kModelVertexShader[] = R"(#version 400 core
uniform mat4 proj;
uniform mat4 modelView;
uniform vec3 lightDir;
uniform vec3 objPosition;
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 color;
layout(location = 2) in vec3 normal;
out vec4 vertexColor;
void main() {
  vec3 n = (modelView * vec4(normal, 0.0)).xyz;
  float diffuse = max(abs(dot(n, lightDir)), 0.1) * 0.5;
  vertexColor = vec4(0.3, 0.3, 0.3, 1.0) + vec4(color * diffuse, 1.0);
  gl_Position = proj * modelView * vec4(position + objPosition, 1.0);
}
)";

inline constexpr char kModelFragmentShader[] = R"(#version 400 core
in vec4 vertexColor;
out vec4 finalColor;
void main() {
  finalColor = vertexColor;
}
)";
