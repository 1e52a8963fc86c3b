// The decorative plasma background.
uniform float time;
uniform vec2 size;

void main() {
    vec2 p = -1.0 + 2.0 * gl_FragCoord.xy / size;
    float x = p.x;
    float y = p.y;
    float mov0 = x + y + cos(sin(time) * 2.0) * 100.0 + sin(x / 100.0) * 1000.0;
    float mov1 = y / 0.9 + time;
    float mov2 = x / 0.2;
    float c1 = abs(sin(mov1 + time) / 2.0 + mov2 / 2.0 - mov1 - mov2 + time);
    float c2 = abs(sin(c1 + sin(mov0 / 1000.0 + time) + sin(y / 40.0 + time) + sin((x + y) / 100.0) * 3.0));
    float c3 = abs(sin(c2 + cos(mov1 + mov2 + c2) + cos(mov2) + sin(x / 1000.0)));
    gl_FragColor = vec4(c1, c2, c3 * 1.2, 1.0);
}
