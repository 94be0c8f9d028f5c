import { createRoot } from "react-dom/client";
import { Root } from "./app/Root";
import "./index.css";

const container = document.getElementById("root");
if (container) createRoot(container).render(<Root />);
