export const zones = [
  { name: 'Hall', celsius: 19.5 },
  { name: 'Kitchen', celsius: 22.0 },
  { name: 'Study', celsius: 20.5 },
];
