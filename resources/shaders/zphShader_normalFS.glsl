// The plain picture with saturation, contrast and brightness only.
uniform float saturation;
uniform float contrast;
uniform float brightness;
uniform sampler2D sam;
varying vec2 tex0;

void main() {
    vec3 c = texture2D(sam, tex0).rgb;
    vec3 i = vec3(dot(c, vec3(0.2125, 0.7154, 0.0721)));
    vec3 sc = mix(i, c, saturation);
    vec3 cc = mix(vec3(0.5, 0.5, 0.5), sc, contrast) + brightness;
    gl_FragColor = vec4(cc, 1.0);
}
