// The page shell and the screens arrive with their own work; until then the root stays empty.
export function App() {
  return null;
}
