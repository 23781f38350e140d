interface Point { x: number; y: number }
export function norm(p: Point): number {
  // length of the vector
  return Math.sqrt(p.x * p.x + p.y * p.y);
}
const origin: Point = { x: 0, y: 0 };
