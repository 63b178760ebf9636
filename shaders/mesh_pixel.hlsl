// Samples the draw's texture and tints it with the material colour.
cbuffer DrawConstants : register(b0) {
  row_major float4x4 mvp;
  float4 tint;
};

Texture2D base_texture : register(t0);
SamplerState linear_clamp : register(s0);

struct PixelIn {
  float4 position : SV_Position;
  float2 uv : TEXCOORD;
};

float4 main(PixelIn input) : SV_Target {
  return base_texture.Sample(linear_clamp, input.uv) * tint;
}
