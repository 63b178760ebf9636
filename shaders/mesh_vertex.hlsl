// Transforms a mesh vertex by the draw's model-view-projection matrix (row vectors).
cbuffer DrawConstants : register(b0) {
  row_major float4x4 mvp;
  float4 tint;
};

struct VertexIn {
  float3 position : POSITION;
  float2 uv : TEXCOORD;
};

struct VertexOut {
  float4 position : SV_Position;
  float2 uv : TEXCOORD;
};

VertexOut main(VertexIn input) {
  VertexOut output;
  output.position = mul(float4(input.position, 1.0), mvp);
  output.uv = input.uv;
  return output;
}
